#include "vm/ErrorReport.h"

#include "vm/ClassBinding.h"
#include "vm/ErrorDetail.h"
#include "vm/MemberContext.h"
#include "vm/Registry.h"

#include <cstdint>

namespace {

void StoreDetail(int code, const char* context) {
    ValueRelease(ErrorInf1());
    ValueSetInt(ErrorInf1(), code);
    ValueRelease(ErrorInf2());
    // A context the text setter refuses (too long, or no heap left) leaves the empty text.
    if (ValueSetString(ErrorInf2(), context != nullptr ? context : "") != 0)
        (void)ValueSetStringN(ErrorInf2(), "", 0); // the shared empty text: cannot fail
}

int ErrorNumber(const ClassBinding* cls) {
    if (cls == nullptr || !cls->registered || cls->errBase == kNoErrorBase) return -1;
    // Unsigned arithmetic: the sum is cut to 16 bits anyway, and must not overflow on the way.
    auto base = static_cast<uint32_t>(cls->errBase);
    uint32_t number = currentMethod == -1 ? base + static_cast<uint32_t>(currentProperty)
                                          : base + 50u + static_cast<uint32_t>(currentMethod);
    return static_cast<int16_t>(static_cast<uint16_t>(number));
}

} // namespace

int ReportError(int code, const char* context, int raise) {
    StoreDetail(code, context);
    return raise == 1 ? ErrorNumber(StaticClass(currentClass)) : 0;
}

int ReportInstanceError(int code, const char* context, int raise) {
    StoreDetail(code, context);
    return raise == 1 ? ErrorNumber(InstanceClass(currentClass)) : 0;
}
