// The text logged with a VU command event, chosen by the command's outcome
// (failure, plain, success, expected then text, the two SQL outcomes) and
// the form code its command passes; the forms fall into families that share
// their texts.
#include <cstring>
#include <string>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"

namespace {

enum class Family {
    SqlStatement,
    SqlRows,
    SqlCall,
    ErrorClass,
    ExpectedPattern,
    ExpectedCounts,
    Unmapped,
    Request,
    ByteCounts,
    SqlResults,
    Connection,
    Plain,
};

// Forms without a case of their own fall to ExpectedPattern. That includes -20, the form
// build_log_text puts in place of an out-of-range one.
Family family_of(int form) {
    switch (form) {
    case -44:
    case -43:
    case -42:
    case -22:
    case -12: return Family::SqlStatement;
    case -39:
    case -37:
    case -36:
    case -27:
    case -26:
    case -25:
    case -23:
    case -13:
    case -10: return Family::SqlRows;
    case -35: return Family::SqlCall;
    case -38:
    case -34:
    case -33:
    case -28: return Family::ErrorClass;
    case -41:
    case -19:
    case -2:
    case -3:
    case -31: return Family::ExpectedCounts;
    case -4: return Family::Unmapped;
    case -30: return Family::Request;
    case -29: return Family::ByteCounts;
    case -24:
    case -11: return Family::SqlResults;
    case -16:
    case -15:
    case -17: return Family::Connection;
    case -14:
    case -21: return Family::Plain;
    default: return Family::ExpectedPattern;  // -40, -18, -5, -1, -20, -9..-6, -32 and the rest
    }
}

const char *const corba_classes[] = {"NO ERROR", "CORBA system exception", "CORBA user exception", "ERROR"};
const char *const tuxedo_classes[] = {"ERROR",
                                      "VU/TUX Usage Error",
                                      "TUXEDO System/T Error",
                                      "TUXEDO FML Error",
                                      "TUXEDO FML32 Error",
                                      "SUT Error",
                                      "VU/TUX Internal Error",
                                      "VU/TUX Primitive Unsupported Error"};

// An error type outside the table gets the general ERROR entry, which is index 0 for form -28 but
// the last one, index 3, for the other forms. Type 3 is thus "TUXEDO FML Error" under -28 and
// plain "ERROR" under -34.
const char *error_class_name(int form, long error_type) {
    if (form == -28) return error_type >= 0 && error_type < 8 ? tuxedo_classes[error_type] : tuxedo_classes[0];
    return error_type >= 0 && error_type < 4 ? corba_classes[error_type] : corba_classes[3];
}

// Writes the pieces of one event text into out. It is filled as an aggregate, so the order of the
// first six fields must match the initializer in build_log_text. It holds references and borrowed
// pointers, and must not outlive the call that made it.
struct Builder {
    LogText &out;
    const char *text;
    std::size_t length;
    int form;
    const char *expected;
    const LogTextDetail &detail;
    // These three are read once, when the builder is created, so the read-only variables must be
    // set before build_log_text is called.
    long error = tss_ivget_int(iv::error);
    long total_rows = tss_ivget_int(iv::total_rows);
    const char *error_text = tss_ivget_str(iv::error_text);

    void esc(const char *t, std::size_t n, int mask) { append_escaped(out, t, n, mask); }
    // A null text adds nothing, which lets callers pass an absent expected text or response
    // without a check.
    void esc(const char *t, int mask) {
        if (t != nullptr) esc(t, std::strlen(t), mask);
    }
    void command(int mask = ESC_ALL) { esc(text, length, mask); }
    // Replaces null by an empty string, since a null pointer must not reach a %s conversion.
    const char *err_text() const { return error_text != nullptr ? error_text : ""; }
    void error_line() { out.format("\nERROR %ld:  %s\n", error, err_text()); }
    void rows_line() { out.format("\n%ld row%s processed\n", total_rows, total_rows == 1 ? "" : "s"); }

    // Mask 0 differs from ESC_ALL in the backslash: under -7 the expected text a\b stays as it is,
    // while under -18 it becomes a\\b. Both turn a real tab into \t.
    int expected_mask() const {
        switch (form) {
        case -40: return ESC_KEEP_ALL;
        case -18:
        case -5:
        case -1:
        case -32: return ESC_ALL;
        default: return 0;
        }
    }
    bool reason_form() const { return form == -40 || form == -18 || form == -41 || form == -19 || form == -31; }
    // Writes what actually arrived. The leading newline ends the EXPECT or count line before it,
    // so callers must not end that line themselves.
    void actual_part(bool with_reason) {
        out.append(std::string("\nACTUAL="));
        int mask = (form == -40 || form == -41 || form == -31 || form == -32) ? ESC_KEEP_ALL : ESC_ALL;
        // Data handed over in the detail wins and may hold NUL bytes, as it comes with a length.
        // Without it the response variable is used up to its first NUL.
        if (detail.received != nullptr)
            esc(detail.received, detail.received_length, mask);
        else
            esc(tss_ivget_str(iv::response), mask);
        // The reason needs the caller's consent, a form that reports reasons and a nonzero
        // end_reason. A timeout on form -18 gives ACTUAL=par\001<<<Timeout>>>, and the same detail
        // on form -7 gives no reason.
        if (with_reason && reason_form() && detail.end_reason != 0) {
            std::string reason;
            switch (detail.end_reason) {
            case -1: reason = "Timeout"; break;
            case -3: reason = "Connection closed"; break;
            case -4: reason = "Server connection invalid"; break;
            case -5: reason = "End of Connection"; break;
            case -6: reason = detail.driver_text != nullptr ? detail.driver_text : ""; break;
            case -7: reason = "Missing http_header_recv"; break;
            // Values without a case here are taken as system error numbers.
            default: reason = errno_text(detail.end_reason); break;
            }
            out.format("<<<%s>>>", reason.c_str());
        }
        out.append(std::string("\n"));
    }
    // Leaves the line open, because actual_part starts with the newline that closes it.
    void count_line() {
        switch (form) {
        case -2:
            out.format("EXPECTED %ld characters, RECEIVED %ld", detail.expected_count, detail.received_count);
            break;
        case -3:
            out.format("EXPECTED at least 1 %s followed by gap of %ld milliseconds", "character", detail.gap_ms);
            break;
        default: out.format("EXPECTED %ld bytes, RECEIVED %ld", detail.expected_count, detail.received_count); break;
        }
    }
    // connect_result is 0 for success, -1 for a timeout and -2 for an unknown host; other values
    // are reported as a system error number with its text. The plural is dropped for exactly one
    // attempt, so zero reads "0 attempts".
    void connection_text() {
        const char *target = detail.target != nullptr ? detail.target : "";
        const char *plural = detail.attempts == 1 ? "" : "s";
        switch (detail.connect_result) {
        case 0:
            out.format("Connected to \"%s\" successfully after %d attempt%s\n", target, detail.attempts, plural);
            break;
        case -1:
            out.format("Timed out connecting to \"%s\" after %d attempt%s: %s\n", target, detail.attempts, plural,
                       "Timeout_val expired");
            break;
        case -2:
            out.format("Failed to connect to \"%s\" after %d attempt%s: %s\n", target, detail.attempts, plural,
                       "Host unknown");
            break;
        default:
            out.format("Failed to connect to \"%s\" after %d attempt%s: errno %d: %s\n", target, detail.attempts,
                       plural, detail.connect_result, errno_text(detail.connect_result).c_str());
            break;
        }
    }
    void send_text() {
        switch (detail.send_result) {
        case 0:
            // After a good send the sent bytes are logged if the detail carries them, otherwise
            // the command's own text stands in for them.
            if (detail.send_data != nullptr)
                esc(detail.send_data, detail.send_length, ESC_ALL);
            else
                command();
            break;
        case -3: out.format("Failed to send data: Server connection closed"); break;
        case -4: out.format("Failed to send data: Server connection is invalid"); break;
        default: out.format("Failed to send data: %s", errno_text(detail.send_result).c_str()); break;
        }
        out.append(std::string("\n"));
    }
    // Form -17 reports only the send, -16 only the connection, and -15 both in that order. A
    // failed -15 whose connect_result is 0 got its connection, so the cause is looked for in the
    // send result.
    void connection_family(bool failed) {
        if (form == -17) return send_text();
        connection_text();
        if (form == -15) {
            if (failed && detail.connect_result != 0)
                out.append(std::string("No request sent.\n"));
            else
                send_text();
        }
    }
    void request_family() {
        esc(expected, ESC_KEEP_ALL);
        out.append(std::string("\n"));
        if (!detail.request_sent)
            out.append(std::string("No request sent.\n"));
        else
            out.format("Failed to send request: %s\n", errno_text(detail.send_result).c_str());
    }
    // The expected text goes in as it is, without escaping. When it is null the command text takes
    // the place of the whole count line. The response follows after the error line, with its line
    // breaks kept.
    void byte_counts(bool failed) {
        if (expected != nullptr)
            out.format("EXPECTED %s; RECEIVED %ld bytes", expected, detail.received_count);
        else
            command();
        out.append(std::string("\n"));
        if (failed) error_line();
        esc(tss_ivget_str(iv::response), ESC_KEEP_LINES);
    }
    void sql_results(bool failed) {
        long received = tss_ivget_int(iv::ncrecv);
        out.format("%ld row%s received ", received, received == 1 ? "" : "s");
        // The logged count appears only when it is a real part of the rows: 5 of 12 gives "12 rows
        // received (5 logged) from 1 table", while 0 or 12 of 12 leaves it out.
        if (detail.received_count > 0 && detail.received_count < received)
            out.format("(%ld logged) ", detail.received_count);
        out.format("from %ld table%s", 1L, "");
        const char *headers = tss_ivget_str(iv::column_headers);
        // Null and empty headers both get this remark, so that the rows below aren't mistaken for
        // a header line.
        if (headers == nullptr || *headers == 0) out.format(" (no column headers)");
        out.append(std::string("\n"));
        if (failed) error_line();
        if (headers != nullptr) esc(headers, ESC_KEEP_LINES);
        esc(tss_ivget_str(iv::response), ESC_KEEP_LINES);
    }

    // Has a case for each family, so no form ends in a program error here. A new family needs its
    // own case, or its failures would log just an empty line.
    void failure() {
        Family family = family_of(form);
        switch (family) {
        case Family::SqlStatement:
        case Family::SqlCall:
            command();
            error_line();
            break;
        case Family::Plain:
            command();
            if (form == -14) error_line();
            break;
        case Family::ErrorClass:
            // Form -28 writes line breaks as \n and the other forms of the family keep them. A
            // kept newline at the end of the command, followed by the one that opens the error
            // line, shows as a blank line.
            command(form == -28 ? ESC_ALL : ESC_KEEP_LINES);
            out.format("\nERROR %ld:  [%s] %s\n", error, error_class_name(form, tss_ivget_int(iv::error_type)),
                       err_text());
            break;
        case Family::ExpectedPattern:
            out.append(std::string("EXPECT="));
            esc(expected, expected_mask());
            actual_part(true);
            break;
        case Family::ExpectedCounts:
            count_line();
            actual_part(form != -2 && form != -3);
            break;
        case Family::Unmapped:
            out.append(std::string("UNMAPD="));
            command();
            actual_part(false);
            break;
        case Family::SqlRows:
            command();
            rows_line();
            // error_line is not used here because rows_line has already ended its line; the
            // newline that error_line starts with would add a blank one.
            out.format("ERROR %ld:  %s\n", error, err_text());
            break;
        case Family::Request: request_family(); break;
        case Family::ByteCounts: byte_counts(true); break;
        case Family::SqlResults: sql_results(true); break;
        case Family::Connection: connection_family(true); break;
        }
    }

    void success() {
        switch (family_of(form)) {
        case Family::SqlStatement: command(); break;
        case Family::SqlRows:
            command();
            rows_line();
            break;
        case Family::ErrorClass: command(ESC_KEEP_LINES); break;
        case Family::ByteCounts: byte_counts(false); break;
        case Family::SqlResults: sql_results(false); break;
        case Family::Connection: connection_family(false); break;
        // An unmapped result has the same text whether the command failed or not.
        case Family::Unmapped: failure(); break;
        // Of the forms that land here only -40, -32 and -30 have a success text. The others, such
        // as -1, -21 or -35, stop at program error 208.
        default:
            if (form == -40 || form == -32) {
                command(ESC_KEEP_ALL);
            } else if (form == -30) {
                // The request form logs two parts, the expected text first and then the command
                // text, both with control characters kept.
                esc(expected, ESC_KEEP_ALL);
                out.append(std::string("\n"));
                command(ESC_KEEP_ALL);
            } else {
                program_error(208, form);
            }
        }
    }

    // Outcomes 4 and 5: the SQL error lines.
    void sql_outcome(int outcome) {
        Family family = family_of(form);
        bool sql = family == Family::SqlStatement || family == Family::SqlRows || family == Family::SqlCall;
        // Outcomes 4 and 5 belong to the three SQL statement families; the one exception is form
        // -32, and only with outcome 5. So -40 with outcome 4 raises 210, and with outcome 5 it
        // raises 209.
        if (!sql && !(outcome == 5 && form == -32)) program_error(outcome == 5 ? 209 : 210, form);
        if (outcome == 5 && form == -32) {
            out.append(std::string("EXPECT="));
            esc(expected, ESC_KEEP_ALL);
            out.append(std::string("\nACCEPT="));
            command(ESC_KEEP_ALL);
            return;
        }
        command();
        // No newline at the end, unlike rows_line, since each of the three error texts below
        // begins with one.
        if (family == Family::SqlRows) out.format("\n%ld row%s processed", total_rows, total_rows == 1 ? "" : "s");
        // A zero error with a text is a message from the database rather than a failure, so it is
        // marked INFORMATION. Zero with an empty or null text reads "No error".
        if (error != 0)
            out.format("\nERROR %ld:  %s\n", error, err_text());
        else if (*err_text() != 0)
            out.format("\nERROR 0: INFORMATION:  %s\n", err_text());
        else
            out.append(std::string("\nERROR 0: No error\n"));
        if (outcome == 4) {
            out.append(std::string("EXPECTED ERROR "));
            // An expected error is shown in braces, as {904}, and null or empty gives NONE. The
            // line is left open for build_log_text to close.
            if (expected != nullptr && *expected != 0)
                out.format("{%s}", expected);
            else
                out.append(std::string("NONE"));
        }
    }
};

}  // namespace

// Leaves its result in the shared event_text, where the caller picks it up. Each call clears the
// text of the one before.
void build_log_text(const char *command, int outcome, const char *text, std::size_t length, int form,
                    const char *expected, const LogTextDetail &detail) {
    LogText &out = event_text();
    out.clear();
    // The length is zeroed along with the null text; otherwise command() would read past the end
    // of the empty string.
    if (text == nullptr) text = "", length = 0;
    // Forms run from -44 to -1. A value such as 0 or 7 is handled as -20: an expected pattern
    // without an end reason.
    if (form < -44 || form > -1) form = -20;
    Builder builder{out, text, length, form, expected, detail};
    (void)command;
    switch (outcome) {
    case 0: builder.failure(); break;
    // The plain outcome ignores the form and logs just the escaped command text.
    case 1: builder.command(); break;
    case 2: builder.success(); break;
    case 3:
        builder.esc(expected, ESC_ALL);
        out.append(std::string("\n"));
        builder.command();
        break;
    case 4:
    case 5: builder.sql_outcome(outcome); break;
    default: program_error(211, outcome);
    }
    // Each event text ends in a newline, but one that is already there isn't doubled. An empty
    // text becomes a single newline.
    if (out.empty() || out.str().back() != '\n') out.append(std::string("\n"));
}
