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
    if (cls == nullptr) return -1;
    return currentMethod == -1 ? MemberErrorNumber(*cls, MemberKind::Property, currentProperty)
                               : MemberErrorNumber(*cls, MemberKind::Method, currentMethod);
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
