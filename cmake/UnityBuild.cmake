# Unity builds of the libraries. A library's sources are compiled in batches of
# UVO_UNITY_BATCH_SIZE files, one compiler run per batch, so that the headers they share are parsed
# and their inline code and templates generated once a batch instead of once a file: on two cores
# that is most of a cold build's time. Test code (uvo_use_test_options) keeps a compiler run per
# file: its files share the precompiled header instead, and each holds its own names.
#
# A source that cannot share a batch goes into UVO_UNITY_EXCLUDED below, by its path from the
# project root, with the reason.

option(UVO_UNITY_BUILD "Compile each library's sources in batches (unity builds)" ON)
set(UVO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")

if(UVO_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${UVO_UNITY_BATCH_SIZE})
endif()

set(UVO_UNITY_EXCLUDED
  # Defines a file-local name (constant, helper, type) that another file of its library defines too.
  agent_windows/tgbgui/settingsdlgs/source/quor_connection.cpp                     # kSource
  component/uvo/source/remoting/source/stub_base_impl.cpp                          # CallDetails
  component/uvo/source/serialization/source/engine/stream_writer.cpp               # Bytes
  component/uvo/source/serialization/source/registry_storage.cpp                   # detail
  component/uvo/source/system/source/error_handling/win32_error.cpp                # kWin32Group
  component/uvo/source/system/source/memory_cache/memory_cache_manager_impl.cpp    # Now
  component/uvo/source/system/source/net/url_compose.cpp                           # kPortWithoutHost
  component/uvo/source/system/source/scheduler/schedule_persistence.cpp            # kTag
  component/uvo/source/system/source/scheduler/schedule_registry.cpp               # kTag
  component/uvo/source/system/source/scheduler/scheduler_impl.cpp                  # kTag
  component/uvo/source/system/source/tracer/tracer.cpp                             # kHeaderSize
  platform/tovrin/source/host_name_resolver.cpp                                    # kClasses
  platform/tovrin/source/sha256_hasher.cpp                                         # kClasses
  plugin_windows/plugin/settingspages/task_settings_pages.cpp                      # kRootModePolicy
  plugin_windows/plugin/settingspages/wizard_pages.cpp                             # kSourceFile
  plugin_windows/plugin/source/app_control_acl.cpp                                 # kActive
  plugin_windows/plugin/source/gui_week_plan_accessor.cpp                          # CellValueAction
  plugin_windows/plugin/source/integrity_monitor_events_dialog.cpp                 # kCallTimeoutMs
  plugin_windows/plugin/source/qv_browse_dialogs.cpp                               # kBindFlag
  product_components/quorlink/source/quorlink/quor_board_service_impl.cpp          # kTracePrefix
  product_components/quorlink/source/quorlink/quor_certificate_receiver_impl.cpp   # kPrefix
  product_components/quorlink/source/quorlink/quor_inventory_service_impl.cpp      # kTracePrefix
  product_components/quorlink/source/quorlink/quor_nsx_service_impl.cpp            # kTracePrefix
  product_components/quorlink/source/quorlink/quor_tags_service_impl.cpp           # kTracePrefix
  product_components/quorlink/source/quorlink/quor_tenant_report_service_impl.cpp  # kTracePrefix
  product_components_win/ui_common/source/account_nodes.cpp                        # kSourceFile
  product_components_win/ui_common/source/firewall_lists.cpp                       # kVectorBinding
  product_components_win/ui_common/source/policy_nodes.cpp                         # kSourceFile
  product_components_win/ui_common/source/report_db_nodes.cpp                      # kSourceFile
  product_components_win/ui_common/source/resolve_ip_dialog.cpp                    # kSourceFile
  product_components_win/ui_common/source/scan_objects_list.cpp                    # kTraceLevel
  tool/ostinel/signature_library/source/gost2012_hash_simd.cpp                     # kZero
  tool/ostinel/source/action/verify.cpp                                            # ThrowCheckFailed
  # A class declared in a header holds a type of the file's own: g++ warns (-Wsubobject-linkage)
  # when the file is not the one compiled.
  agent_windows/tgbgui/settingsdlgs/source/integrity_monitoring.cpp
  agent_windows/tgbgui/source/regex_helper.cpp
  component/uvo/source/system/source/root_service_locator.cpp
  ground/pal/source/heap.cpp
  platform/console/source/host.cpp
  platform/quor_server/source/server.cpp
  # With the multiprecision code inlined, g++ -O2 takes an output argument for one read before it
  # is written (-Wmaybe-uninitialized).
  tool/ostinel/signature_library/source/gost2012.cpp
)

# Marks the sources of UVO_UNITY_EXCLUDED in every target that compiles them; runs once every folder
# has added its targets.
function(uvo_unity_exclude_sources)
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(unity ${target} UNITY_BUILD)
      if(NOT unity)
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE absolute)
        cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE path)
        if(path IN_LIST UVO_UNITY_EXCLUDED)
          set_source_files_properties(${absolute} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
if(UVO_UNITY_BUILD)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL uvo_unity_exclude_sources)
endif()
