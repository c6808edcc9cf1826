// Names: letters, digits and '_' after a letter or '_', kept in a 2047-byte
// buffer; looked up (locals first), and a name not seen before becomes an
// undefined global on the spot, except the reserved '_' names.
#include <cstddef>

#include "vucomp/driver/diagnostics.h"
#include "vucomp/lexer/char_class.h"
#include "vucomp/lexer/classify_symbol.h"
#include "vucomp/lexer/source_reader.h"
#include "vucomp/lexer/token_readers.h"
#include "vucomp/symbols/symbol_table.h"

namespace {

constexpr int ERROR_NAME_TOO_LONG = 7;
constexpr int ERROR_UNKNOWN_RESERVED_NAME = 8;

constexpr std::size_t NAME_BUFFER_SIZE = 2047;
constexpr std::size_t NAME_MAX = NAME_BUFFER_SIZE - 1;

}  // namespace

// A name longer than the buffer is reported with the characters that filled
// it, and the name goes on from the start of the buffer.
int read_name(int first) {
    char name[NAME_BUFFER_SIZE];
    std::size_t length = 0;
    int c = first;
    while (is_vu_name_char(c)) {
        if (length == NAME_MAX) {
            name[length] = '\0';
            report_error(ERROR_NAME_TOO_LONG, name);
            length = 0;
        }
        name[length++] = static_cast<char>(c);
        c = next_char();
    }
    unread_char(c);
    name[length] = '\0';

    int index = lookup_symbol(name);
    if (index == 0) {
        if (name[0] == '_') {
            // '_' names belong to the read-only variables.
            report_error(ERROR_UNKNOWN_RESERVED_NAME, name);
            set_token_value(0);
            return '_';
        }
        index = define_symbol(name, declaration_type(), SYM_UNDEFINED, 0);
    }
    set_token_value(index);
    return classify_symbol(*get_symbol(index));
}
