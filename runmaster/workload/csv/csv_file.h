// Delimited text ("CSV") files: a field reader with its own state machine
// and a quoting field writer. Characters are decoded from the current
// locale's multibyte form, at most 2 bytes each, and every field comes with
// its record and column number.
#pragma once

#include <cstddef>
#include <cstdint>

// Mode word bits.
enum CsvMode : std::uint32_t {
    CSV_READ = 0x80000000u,
    CSV_WRITE = 0x40000000u,
    CSV_MULTILINE = 0x20000000u,  // line ends allowed inside quoted fields
    CSV_ON_FILE = 0x00008000u,    // set by csvfopen: the handle is on a file
};

// Reader states.
enum CsvState {
    CSV_FIELD_READY = 0,
    CSV_END_OF_FILE = 1,
    CSV_ERROR = 2,
    CSV_FIELD_START = 3,
    CSV_UNQUOTED = 4,
    CSV_QUOTED = 5,
    CSV_QUOTE_SEEN = 6,
    CSV_AFTER_CR = 7,
};

// Special characters: the first character of each text is used; null
// texts (or null specials) keep the defaults "," and the double quote.
struct CsvSpecials {
    const char *separator = nullptr;
    const char *quote = nullptr;
};

struct CsvField {
    int record = 0;          // 0-based, counted by line ends
    int column = 0;          // 0-based
    const char *text = "";   // valid until the next read
    std::size_t length = 0;  // in bytes
};

struct CsvHandle;

// Opens path for reading (CSV_READ) or writing (CSV_WRITE; exactly one of
// them), at offset when it is not 0. Null when the mode is wrong, the file
// cannot be opened or a special character cannot be decoded. Files written
// are created with mode 0660 under the umask.
CsvHandle *csvfopen(const char *path, std::uint32_t mode, long offset, const CsvSpecials *specials);

// 0 with the next field; -1 at the end of the input (state 1), on bad
// input (state 2) or when the input ended inside a quoted field (that
// state kept). A record's last field is returned at the end of the file
// even without a line end after it.
int csv_read_field(CsvHandle *handle, CsvField *field);

// Writes one field and the separator, or CR LF after the last field of a
// record. A field holding the separator, the quote or (in CSV_MULTILINE
// mode) a line feed is written in quotes, each quote doubled. Returns the
// bytes written, or -1 (a carriage return in the text, a line feed without
// CSV_MULTILINE, a write failure).
int csv_write_field(CsvHandle *handle, const char *text, bool last);

// The byte position in the file: the open offset plus every byte read or
// written since.
long csv_position(const CsvHandle *handle);
// The reader state (CsvState).
int csv_state(const CsvHandle *handle);

// Frees the handle and closes the file; returns the close result.
int csvfclose(CsvHandle *handle);
