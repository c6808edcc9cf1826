// Read-only variables 0..60: integers below 46, texts from 46 on. Texts are
// copies the services own. A re-initialisation after each script keeps the
// values that stand for the whole user: _uid, _nusers, _task_file, _version,
// _user_group and _host.
#include <string>

#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/vusvc.h"

namespace {

constexpr int first_text_var = 46;

struct ReadOnlyVar {
    int number = 0;
    std::string text;
    bool has_text = false;
};

ReadOnlyVar vars[TSS_IV_COUNT];

bool kept_across_scripts(int n) { return n == 6 || n == 10 || n == 49 || (n >= 57 && n <= 59); }

bool valid(int n) { return n >= 0 && n < TSS_IV_COUNT; }

}  // namespace

extern "C" int tss_init_ivs(void) {
    for (int n = 0; n < TSS_IV_COUNT; ++n)
        if (!kept_across_scripts(n)) vars[n] = ReadOnlyVar{};
    return vusvc::succeed();
}

extern "C" int tss_ivget_int(int n) {
    if (!valid(n)) {
        vusvc::fail(vusvc::Error::BAD_IV, n);
        return 0;
    }
    if (n >= first_text_var) {
        vusvc::fail(vusvc::Error::IV_NOT_INT, n);
        return 0;
    }
    vusvc::succeed();
    return vars[n].number;
}

extern "C" const char *tss_ivget_str(int n) {
    if (!valid(n)) {
        vusvc::fail(vusvc::Error::BAD_IV, n);
        return nullptr;
    }
    if (n < first_text_var) {
        vusvc::fail(vusvc::Error::IV_NOT_TEXT, n);
        return nullptr;
    }
    vusvc::succeed();
    return vars[n].has_text ? vars[n].text.c_str() : nullptr;
}

extern "C" int tss_ivset_int(int n, int value) {
    if (!valid(n)) return vusvc::fail(vusvc::Error::BAD_IV, n);
    if (n >= first_text_var) return vusvc::fail(vusvc::Error::IV_NOT_INT, n);
    vars[n].number = value;
    return vusvc::succeed();
}

extern "C" int tss_ivset_str(int n, const char *text) {
    if (!valid(n)) return vusvc::fail(vusvc::Error::BAD_IV, n);
    if (n < first_text_var) return vusvc::fail(vusvc::Error::IV_NOT_TEXT, n);
    vars[n].has_text = text != nullptr;
    vars[n].text = text != nullptr ? text : "";
    return vusvc::succeed();
}

// VU integers wrap at 32 bits, so the sum is taken unsigned.
extern "C" int tss_ivadj_int(int n, int delta) {
    if (!valid(n)) {
        vusvc::fail(vusvc::Error::BAD_IV, n);
        return 0;
    }
    if (n >= first_text_var) {
        vusvc::fail(vusvc::Error::IV_NOT_INT, n);
        return 0;
    }
    vars[n].number = static_cast<int>(static_cast<unsigned int>(vars[n].number) + static_cast<unsigned int>(delta));
    vusvc::succeed();
    return vars[n].number;
}
