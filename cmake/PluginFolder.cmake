# The console plug-in's folder as an installation lays it out: <build>/plugin_folder/, holding
# links to the modules and files the plug-in loads from its own folder. Target plugin_folder
# assembles it (part of every build); end-to-end tests run there.
#
#   uvo_add_to_plugin_folder(<target or file> ...)
#
# A target adds its built file (under its own file name) and makes the folder wait for it; any
# other name is a file (absolute, or relative to the calling CMakeLists.txt's folder) that adds
# itself. Call it from any directory once the targets it names are defined.

set(UVO_PLUGIN_FOLDER ${PROJECT_BINARY_DIR}/plugin_folder)
add_custom_target(plugin_folder ALL)

function(uvo_add_to_plugin_folder)
  foreach(item IN LISTS ARGN)
    if(NOT TARGET ${item})
      get_filename_component(source "${item}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      if(NOT EXISTS "${source}")
        message(FATAL_ERROR "uvo_add_to_plugin_folder: ${item} is neither a target nor a file")
      endif()
      get_filename_component(name "${source}" NAME)
      set(link_target plugin_folder.${name})
      add_custom_target(${link_target}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${UVO_PLUGIN_FOLDER}
        COMMAND ${CMAKE_COMMAND} -E create_symlink ${source} ${UVO_PLUGIN_FOLDER}/${name}
        VERBATIM)
    else()
      set(link_target plugin_folder.${item})
      add_custom_target(${link_target}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${UVO_PLUGIN_FOLDER}
        COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${item}>
                ${UVO_PLUGIN_FOLDER}/$<TARGET_FILE_NAME:${item}>
        VERBATIM)
      add_dependencies(${link_target} ${item})
    endif()
    add_dependencies(plugin_folder ${link_target})
  endforeach()
endfunction()
