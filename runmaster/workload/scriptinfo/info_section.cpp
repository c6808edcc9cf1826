// The info section of a VU object file: records {type, length, data} of
// which type 1 is a server list (read only when resource monitoring is on)
// and type 2 an IDL list. Every length is checked against the bytes left.
#include <sys/stat.h>

#include <cstring>

#include "base/byte_order.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/launchfile/launch_folders.h"
#include "runmaster/workload/scriptinfo/copy_list.h"
#include "runmaster/workload/scriptinfo/script_info.h"
#include "runmaster/workload/scriptinfo/script_info_internal.h"
#include "runmaster/workload/scriptinfo/script_lists.h"
#include "formats/vu/object_file_layout.h"

namespace {

// Walks the info section of an object file and enters its servers and IDL interfaces into the
// run's lists. info_process() cuts the section into records and passes each block, with its own
// length, to server_process() or idl_process(), which cut it further in the same way. Throughout,
// a length is tested for its sign and against the bytes left before it moves the position, so the
// unsigned difference size - at cannot wrap. A bad entry is a workload error that ends its block,
// while bytes left over at the end are a fatal internal error.
constexpr int32_t kMaxServerNameLength = 42;  // with the NUL
constexpr int kServerNameLimit = 41;

int32_t word_at(const unsigned char *p) { return static_cast<int32_t>(zr::load_u32(p, false)); }

// Ends at the first NUL or after n bytes, whichever comes first, so a name without a NUL does not
// read on into the next field.
std::string text_at(const unsigned char *p, std::size_t n) {
    const char *c = reinterpret_cast<const char *>(p);
    return std::string(c, strnlen(c, n));
}

const char *label(const TestScript &script) { return script.name.c_str(); }

}  // namespace

void info_process(TestScript &script, const unsigned char *data, std::size_t size) {
    master_debug("info_process(%s), sz = %d\n", label(script), static_cast<int>(size));
    if (size < 8) master_fatal_internal(1, 222, label(script), static_cast<int>(size));
    std::size_t at = 0;
    // A record needs 8 bytes for its type and length. With size 20 and a length of 12, the
    // position moves to 8 + 12 = 20 and the loop ends with nothing left.
    while (size - at >= 8) {
        const int32_t type = word_at(data + at);
        const int32_t length = word_at(data + at + 4);
        // The sign is tested before the cast, which would turn a negative length into a huge one.
        // Leaving the loop here always ends in the fatal error below, because at least 8 bytes
        // remain.
        if (length < 0 || static_cast<std::size_t>(length) > size - at - 8) break;  // the rest makes no record
        const unsigned char *block = data + at + 8;
        // Moves on before the block is handled, so a server list skipped while monitoring is off
        // still leaves the position on the next record.
        at += 8 + static_cast<std::size_t>(length);
        if (type == static_cast<int32_t>(vuobj::INFO_SERVER_LIST)) {
            if (resource_monitoring_on()) server_process(script, block, static_cast<std::size_t>(length));
        } else if (type == static_cast<int32_t>(vuobj::INFO_IDL_LIST)) {
            idl_process(script, block, static_cast<std::size_t>(length));
        } else {
            workload_error(154, label(script), static_cast<int>(type));
            // An unknown type drops the rest of the section and also bypasses the leftover check.
            return;
        }
    }
    if (at != size) master_fatal_internal(1, 223, label(script), static_cast<int>(size - at));
}

// An entry is a name length, the name, an address length and the address. Both lengths must be at
// least 2, which leaves room for one character and the NUL.
void server_process(TestScript &script, const unsigned char *data, std::size_t size) {
    master_debug("server_process(): length = %d\n", static_cast<int>(size));
    std::size_t at = 0;
    // The two length words alone take 8 bytes, so 8 or fewer cannot hold an entry and are left for
    // the check after the loop.
    while (size - at > 8) {
        const int32_t name_length = word_at(data + at);
        at += 4;
        if (name_length < 2 || static_cast<std::size_t>(name_length) > size - at) {
            workload_error(150, label(script), static_cast<int>(name_length));
            return;
        }
        // The name is read before its length is compared with the maximum, so error 151 can show
        // it.
        std::string name = text_at(data + at, static_cast<std::size_t>(name_length));
        at += static_cast<std::size_t>(name_length);
        if (name_length > kMaxServerNameLength) {
            workload_error(151, label(script), static_cast<int>(name_length), name.c_str(), kServerNameLimit);
            return;
        }
        // With fewer than 4 bytes left there is no length to read; -1 stands in and leads to error
        // 152.
        int32_t address_length = size - at >= 4 ? word_at(data + at) : -1;
        at += size - at >= 4 ? 4 : size - at;
        if (address_length < 2 || static_cast<std::size_t>(address_length) > size - at) {
            workload_error(152, label(script), static_cast<int>(address_length));
            return;
        }
        std::string address = text_at(data + at, static_cast<std::size_t>(address_length));
        at += static_cast<std::size_t>(address_length);
        if (script_info_verbose())
            master_verbose("Script [%s]: %s: [%s] addr = <%s>\n", label(script), "SERVER", name.c_str(),
                           address.c_str());
        if (ServerUse *known = find_server_use(name)) {
            // The first address entered for a name stays. A later script with another address gets
            // error 153, and one with the same address adds nothing.
            if (known->address != address)
                workload_error(153, label(script), name.c_str(), address.c_str(), known->address.c_str());
        } else {
            add_server_use(name, address);
        }
    }
    if (at != size) master_fatal_internal(1, 221, label(script), static_cast<int>(size - at));
}

// An entry is a length and a name. Unlike a bad length, which ends the list, a name that gives no
// usable file is reported and the loop goes on with the next entry.
void idl_process(TestScript &script, const unsigned char *data, std::size_t size) {
    master_debug("idl_process(): length = %d\n", static_cast<int>(size));
    std::size_t at = 0;
    while (size - at > 4) {
        const int32_t length = word_at(data + at);
        at += 4;
        if (length < 0 || static_cast<std::size_t>(length) > size - at) {
            workload_error(149, label(script), static_cast<int>(length));
            return;
        }
        std::string name = text_at(data + at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        if (script_info_verbose()) master_verbose("Script [%s]: IDL: name = <%s>\n", label(script), name.c_str());
        // One byte has room for the NUL alone. The position has already moved past the entry, so
        // skipping it is enough.
        if (length <= 1) continue;  // an empty name
        // Names already listed skip the file lookup, so an interface shared by several scripts is
        // recorded once.
        if (find_idl_use(name) != nullptr) {
            if (script_info_verbose()) master_verbose("\tFound existing %s match\n", "IDL");
            continue;
        }
        std::string path;
        // Inside the switch, continue goes on with the next entry of the loop, while break leaves
        // the switch for the code that records the file.
        switch (idl_file_name(name, &path)) {
        case IDL_NAME_EMPTY: workload_error(158, label(script)); continue;
        case IDL_NO_INTERFACE: workload_error(159, label(script), name.c_str()); continue;
        case IDL_FILE_MISSING: workload_error(160, label(script), name.c_str(), path.c_str()); continue;
        case IDL_FILE_EXISTS: break;
        }
        struct stat st;
        // The file could be opened a moment ago, so failing to get its status now is fatal rather
        // than a workload error.
        if (stat(path.c_str(), &st) != 0) master_fatal_user(122, label(script), path.c_str());
        ScriptFileRecord file;
        file.local_path = path;
        file.size = static_cast<long long>(st.st_size);
        file.status1 = static_cast<long long>(st.st_mode);
        file.status2 = static_cast<long long>(st.st_mtime);
        // Entered last, so a listed interface has its path, size, mode and modification time
        // filled in.
        add_idl_use(name, file);
    }
    if (at != size) master_fatal_internal(1, 220, label(script), static_cast<int>(size - at));
}
