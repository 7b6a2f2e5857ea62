// The module's entry points: one class, the parameters converter.
#include "params_converter.h"

#include <component/uvo/rtl/module_entry.h>

namespace {

constexpr uvo::ModuleClassEntry kClasses[] = {
    uvo::ModuleClass<params_converter::ParamsConverterObject>(params_converter::kParamsConverterClsid),
};

}  // namespace

UVO_DEFINE_MODULE_EXPORTS(kClasses)
