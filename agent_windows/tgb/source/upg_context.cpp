/*
 * Gives the upgrade's views and rules their common ground: the byte size of a type, dotted field
 * paths, the plug-in's tracer and a default body for each view operation. A view overrides just
 * what it can carry out, so a rule that calls something else gets an error code to pass on. The
 * helpers keep no state of their own and can be called in any order.
 */
#include <tgb/upg_context.h>

#include <gui_runtime/root_trace.h>
#include <product/common/serializable.h>

#include <quindle/type_ids.h>

#include "upg_rule_guard.h"


namespace upgrade {

tDWORD TypeSize(tDWORD type) noexcept {
  // An installed hook answers for every id; the primitive table and the descriptors count only
  // without one.
  if (const QlTypeSizeFunction size = g_QlTypeSizeFunction) return size(type, 0);
  if (type <= kLastPrimitiveType) {
    const tDWORD size = quindle::PrimitiveTypeSize(type);
    // A primitive of no fixed size is reported as 0, like an unknown class, so callers have a
    // single value to refuse.
    return size == quindle::kTypeSizeNotFixed ? 0 : size;
  }
  const cSerDescriptor* const descriptor = GetDescriptor(type);
  return descriptor != nullptr ? descriptor->size : 0;
}

cWString JoinDotted(const cWString& path, const cWString& name) {
  if (path.IsEmpty()) return name;
  cWString joined(path);
  joined.Append(u".", quindle::kCodePageUtf16);
  joined.Append(name);
  return joined;
}

// "a.b.c" gives "a" and "b.c". The path is read again after head is written, so the two must not
// be the same object.
void SplitAtDot(const cWString& path, cWString& head, cWString& rest) {
  const tDWORD dot = path.Find(u".");
  if (dot == quindle::kStringNotFound) {
    head = path;
    rest.Clear();
    return;
  }
  head = path.Substring(0, dot);
  rest = path.Substring(dot + 1);
}

}  // namespace upgrade

using upgrade::kErrNotImplemented;

tERROR TContext::getVersion(tDWORD*) { return kErrNotImplemented; }
tERROR TContext::selectBase(const char16_t*) { return kErrNotImplemented; }
tERROR TContext::select(TStrIter*) { return kErrNotImplemented; }
tERROR TContext::getValue(TValue*, const char16_t*) { return kErrNotImplemented; }
tERROR TContext::setValue(const TValue*, const char16_t*) { return kErrNotImplemented; }
tERROR TContext::reserved5(void*) { return kErrNotImplemented; }
tERROR TContext::getObject(cSerializable**, tDWORD) { return kErrNotImplemented; }
tERROR TContext::copyObject(TContext*) { return kErrNotImplemented; }
tERROR TContext::reserved8(void*, void*) { return kErrNotImplemented; }
tERROR TContext::getVector(QlVectorData*, tDWORD) { return kErrNotImplemented; }
tERROR TContext::copyVector(TContext*) { return kErrNotImplemented; }
tERROR TContext::setVector(const QlVectorData*, tDWORD) { return kErrNotImplemented; }
tERROR TContext::beginArray(tDWORD*) { return kErrNotImplemented; }
tERROR TContext::selectItem(tDWORD) { return kErrNotImplemented; }
tERROR TContext::getLBState(tDWORD*, TStrIter*) { return kErrNotImplemented; }
tERROR TContext::setLBState(tDWORD, TStrIter*) { return kErrNotImplemented; }
tERROR TContext::copyLBFrom(TContext*) { return kErrNotImplemented; }
tERROR TContext::copyLBTo(TContext*) { return kErrNotImplemented; }
tERROR TContext::reserved18() { return upgrade::kOk; }
tERROR TContext::importRegistryDump(void*, void*) { return kErrNotImplemented; }
tERROR TContext::reserved20(void*) { return kErrNotImplemented; }
tERROR TContext::reserved21(void*) { return kErrNotImplemented; }

namespace upgrade {

uvo::iface_ptr_t<uvo::ITracer> AcquirePluginTracer() noexcept {
  // The locator's reference is taken over here and dropped on return, while the tracer is returned
  // with its own. Null comes back without a locator or a tracer, so callers test the result before
  // tracing.
  const uvo::iface_ptr_t<uvo::IServiceLocator> locator = uvo::adopt_iface(GetPluginServiceLocator());
  if (locator == nullptr) return nullptr;
  uvo::iface_ptr_t<uvo::ITracer> tracer;
  if (UVO_FAILED(locator->GetInterface(uvo::ITracer::Iid, 0, tracer.put_void()))) tracer.reset();
  return tracer;
}

}  // namespace upgrade
