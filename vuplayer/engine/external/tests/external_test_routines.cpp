// A stand-in for a user's external_C library: routines over integers and
// texts, by value and by reference, an array routine, and a datum reached
// through its addr_ accessor.
#include <cctype>
#include <cstring>

extern "C" {

int ext_add(int a, int b) { return a + b; }
int ext_length(const char *text) { return static_cast<int>(std::strlen(text)); }
void ext_upcase(char *text) {
    for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}
void ext_set_int(int *target, int value) { *target = value; }

static char kept_text[] = "from the library";
void ext_point_text(char **target) { *target = kept_text; }
void ext_clear_text(char **target) { *target = nullptr; }
const char *ext_greeting(void) { return "hello"; }
int ext_sum(const int *values, int count) {
    int sum = 0;
    for (int i = 0; i < count; ++i) sum += values[i];
    return sum;
}

int ext_total_length(char **texts, int count) {
    int total = 0;
    for (int i = 0; i < count; ++i) total += static_cast<int>(std::strlen(texts[i]));
    return total;
}
static char renamed[] = "renamed";
void ext_rename_first(char **texts) { texts[0] = renamed; }

int ext_value = 7;
void *addr_ext_value() { return &ext_value; }
}
