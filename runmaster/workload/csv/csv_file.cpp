// The CSV reader and writer. The reader is a table-driven state machine
// over characters; the writer quotes a field when it holds the separator
// or the quote and doubles every quote.
//
// Characters are decoded with mbrtowc from at most 2 bytes. A byte that does
// not start a character the locale can decode in 2 bytes (the 3- and 4-byte
// UTF-8 forms, or any byte of 0x80 and above in the C locale) is taken as a
// character of its own: all special characters are single bytes of the
// portable set, so this gives the same fields while no text is lost.
#include "runmaster/workload/csv/csv_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReadBufferSize = 1024;
constexpr std::uint32_t kOpaqueByte = 0x80000000u;  // marks a byte taken as it stands

struct Character {
    std::uint32_t code = 0;
    unsigned char bytes[2] = {0, 0};
    int length = 0;
};

// Decodes one character from at most 2 of the available bytes.
bool decode(const unsigned char *p, std::size_t available, Character &c) {
    if (available == 0) return false;
    std::mbstate_t state{};
    wchar_t wide = 0;
    std::size_t n = std::mbrtowc(&wide, reinterpret_cast<const char *>(p), available < 2 ? available : 2, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return false;
    if (n == 0) n = 1;  // the NUL character
    c.code = static_cast<std::uint32_t>(wide);
    c.length = static_cast<int>(n);
    c.bytes[0] = p[0];
    c.bytes[1] = n > 1 ? p[1] : 0;
    return true;
}

// The first character of a text, or the fallback when the text is null.
bool special_of(const char *text, char fallback, Character &c) {
    const unsigned char one[2] = {static_cast<unsigned char>(fallback), 0};
    if (text == nullptr) return decode(one, 1, c);
    return decode(reinterpret_cast<const unsigned char *>(text), std::strlen(text), c);
}

}  // namespace

struct CsvHandle {
    std::uint32_t mode = 0;
    std::FILE *file = nullptr;
    unsigned char buffer[kReadBufferSize];
    std::size_t at = 0;      // next unread byte
    std::size_t unread = 0;  // bytes from at on
    long position = 0;
    int record = 0;
    int column = 0;
    std::string field;
    int state = CSV_FIELD_START;
    bool input_ended = false;  // the input ended inside a quoted field
    Character separator, quote, cr, lf;

    // Refills the buffer behind the unread bytes.
    void refill() {
        if (at > 0 && unread > 0) std::memmove(buffer, buffer + at, unread);
        at = 0;
        if (std::feof(file) || std::ferror(file)) return;
        unread += std::fread(buffer + unread, 1, kReadBufferSize - unread, file);
    }

    // The next character; false at the end of the input or on a read error.
    bool next(Character &c) {
        if (unread < 2 || !decode(buffer + at, unread, c)) {
            refill();
            if (unread == 0) return false;
            if (!decode(buffer + at, unread, c)) {
                c.code = kOpaqueByte | buffer[at];
                c.bytes[0] = buffer[at];
                c.length = 1;
            }
        }
        at += static_cast<std::size_t>(c.length);
        unread -= static_cast<std::size_t>(c.length);
        position += c.length;
        return true;
    }

    void keep(const Character &c) {
        field.append(reinterpret_cast<const char *>(c.bytes), static_cast<std::size_t>(c.length));
    }
};

CsvHandle *csvfopen(const char *path, std::uint32_t mode, long offset, const CsvSpecials *specials) {
    const bool reading = (mode & CSV_READ) != 0;
    const bool writing = (mode & CSV_WRITE) != 0;
    if (reading == writing || path == nullptr) return nullptr;
    auto *h = new CsvHandle;
    const CsvSpecials none;
    const CsvSpecials &sp = specials != nullptr ? *specials : none;
    if (!special_of(sp.separator, ',', h->separator) || !special_of(sp.quote, '"', h->quote) ||
        !special_of(nullptr, '\r', h->cr) || !special_of(nullptr, '\n', h->lf)) {
        delete h;
        return nullptr;
    }
    if (reading) {
        h->file = std::fopen(path, "rbe");
    } else {
        int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
        if (fd >= 0) {
            h->file = ::fdopen(fd, "wb");
            if (h->file == nullptr) ::close(fd);
        }
    }
    if (h->file == nullptr) {
        delete h;
        return nullptr;
    }
    if (offset != 0 && std::fseek(h->file, offset, SEEK_SET) != 0) {
        std::fclose(h->file);
        delete h;
        return nullptr;
    }
    h->mode = mode | CSV_ON_FILE;
    h->position = offset;
    h->field.reserve(100);
    return h;
}

int csv_read_field(CsvHandle *h, CsvField *out) {
    if (h == nullptr || (h->mode & CSV_READ) == 0) return -1;
    if (h->state == CSV_END_OF_FILE || h->state == CSV_ERROR || h->input_ended) return -1;
    const bool multiline = (h->mode & CSV_MULTILINE) != 0;
    h->state = CSV_FIELD_START;
    h->field.clear();
    const int record = h->record;
    const int column = h->column;

    enum Ending { NONE, NEXT_COLUMN, NEXT_RECORD };
    Ending ending = NONE;
    Character c;
    while (ending == NONE) {
        if (!h->next(c)) {
            // End of input. A record's last field stands even without a line
            // end; only a file that ends at the start of a record, or inside
            // a quoted field, has nothing more to give.
            if (h->state == CSV_FIELD_START && column == 0) {
                h->state = CSV_END_OF_FILE;
                return -1;
            }
            if (h->state == CSV_QUOTED) {
                h->input_ended = true;
                return -1;
            }
            ending = NEXT_RECORD;
            break;
        }
        const bool is_sep = c.code == h->separator.code;
        const bool is_quote = c.code == h->quote.code;
        const bool is_cr = c.code == h->cr.code;
        const bool is_lf = c.code == h->lf.code;
        switch (h->state) {
        case CSV_FIELD_START:
            if (is_sep)
                ending = NEXT_COLUMN;
            else if (is_quote)
                h->state = CSV_QUOTED;
            else if (is_cr)
                h->state = CSV_AFTER_CR;
            else if (is_lf)
                ending = NEXT_RECORD;
            else {
                h->state = CSV_UNQUOTED;
                h->keep(c);
            }
            if (is_lf && multiline) {
                h->state = CSV_ERROR;
                return -1;
            }
            break;
        case CSV_UNQUOTED:
        case CSV_QUOTE_SEEN:
            if (is_sep)
                ending = NEXT_COLUMN;
            else if (is_cr)
                h->state = CSV_AFTER_CR;
            else if (is_lf) {
                if (multiline) {
                    h->state = CSV_ERROR;
                    return -1;
                }
                ending = NEXT_RECORD;
            } else if (is_quote && h->state == CSV_QUOTE_SEEN) {
                h->keep(c);
                h->state = CSV_QUOTED;
            } else if (h->state == CSV_UNQUOTED && !is_quote) {
                h->keep(c);
            } else {
                h->state = CSV_ERROR;
                return -1;
            }
            break;
        case CSV_QUOTED:
            if (is_quote)
                h->state = CSV_QUOTE_SEEN;
            else if (is_cr || (is_lf && !multiline)) {
                h->state = CSV_ERROR;
                return -1;
            } else
                h->keep(c);
            break;
        case CSV_AFTER_CR:
            if (!is_lf) {
                h->state = CSV_ERROR;
                return -1;
            }
            ending = NEXT_RECORD;
            break;
        default: h->state = CSV_ERROR; return -1;
        }
    }
    if (ending == NEXT_COLUMN) {
        ++h->column;
    } else {
        h->column = 0;
        ++h->record;
    }
    h->state = CSV_FIELD_START;
    if (out != nullptr) {
        out->record = record;
        out->column = column;
        out->text = h->field.c_str();
        out->length = h->field.size();
    }
    return 0;
}

int csv_write_field(CsvHandle *h, const char *text, bool last) {
    if (h == nullptr || (h->mode & CSV_WRITE) == 0 || text == nullptr) return -1;
    const bool multiline = (h->mode & CSV_MULTILINE) != 0;
    std::string body;
    bool quoted = false;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    std::size_t left = std::strlen(text);
    while (left > 0) {
        Character c;
        if (!decode(p, left, c)) {
            c.code = kOpaqueByte | p[0];
            c.bytes[0] = p[0];
            c.length = 1;
        }
        if (c.code == h->cr.code) return -1;
        if (c.code == h->lf.code) {
            // Kept only in multiline mode, and only inside quotes: a line
            // feed outside them would end the record when read back.
            if (!multiline) return -1;
            quoted = true;
        }
        if (c.code == h->quote.code) {
            body.append(reinterpret_cast<const char *>(c.bytes), static_cast<std::size_t>(c.length));
            quoted = true;
        } else if (c.code == h->separator.code) {
            quoted = true;
        }
        body.append(reinterpret_cast<const char *>(c.bytes), static_cast<std::size_t>(c.length));
        p += c.length;
        left -= static_cast<std::size_t>(c.length);
    }
    std::string out;
    auto put = [&out](const Character &c) {
        out.append(reinterpret_cast<const char *>(c.bytes), static_cast<std::size_t>(c.length));
    };
    if (quoted) put(h->quote);
    out += body;
    if (quoted) put(h->quote);
    if (last) {
        put(h->cr);
        put(h->lf);
    } else {
        put(h->separator);
    }
    if (out.size() > static_cast<std::size_t>(INT_MAX) || std::fwrite(out.data(), 1, out.size(), h->file) != out.size())
        return -1;
    h->position += static_cast<long>(out.size());
    return static_cast<int>(out.size());
}

long csv_position(const CsvHandle *h) { return h != nullptr ? h->position : -1; }

int csv_state(const CsvHandle *h) { return h != nullptr ? h->state : CSV_ERROR; }

int csvfclose(CsvHandle *h) {
    if (h == nullptr) return EOF;
    int result = std::fclose(h->file);
    delete h;
    return result;
}
