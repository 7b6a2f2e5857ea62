// The product's operator and sink tables: every operator name and sink type name of the dialog
// descriptions with the class that answers it, in the order of comparison. Rows whose class has
// not landed yet have no creator.
#pragma once

#include <tgbgui/product_root_sink.h>

#include <span>

namespace tgbgui {

std::span<const OperatorRow> ProductOperatorRows() noexcept;
std::span<const SinkRow> ProductSinkRows() noexcept;

// Hands both tables to CZol6RootSink; the plug-in calls it while it loads.
void InstallProductFactories() noexcept;

}  // namespace tgbgui
