// The local computer's properties on Linux and the site's "qmsconfig.csv".
#include "runmaster/workload/configurations/local_computer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "runmaster/workload/csv/csv_file.h"

namespace {

// A value of /etc/os-release, with its quotes removed.
std::optional<std::string> os_release_value(const std::string &key) {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        // The key must start the line and be followed at once by "=", so "NAME" does not match a
        // "PRETTY_NAME=" line. The first matching line wins.
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        std::string v = line.substr(key.size() + 1);
        // Quotes go only as a matching pair, and the size test keeps a lone quote from counting as
        // both ends. Escapes inside the value are left as they are.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return std::nullopt;
}

// The x86 family number from /proc/cpuinfo, 6 when it cannot be read.
int x86_family() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 10, "cpu family") == 0) {
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) return std::atoi(line.c_str() + colon + 1);
        }
    return 6;
}

}  // namespace

LocalFacts linux_local_facts() {
    LocalFacts f;
    struct utsname u;
    if (uname(&u) == 0) {
        f.system_name = u.sysname;
        f.os_detail = std::string(u.release);
        std::string m = u.machine;
        // The second form accepts any character after the "i", so "i386" and "i686" both match.
        // The family number is looked up only for this branch; the others leave processor_level at
        // its default, as unknown machines do architecture.
        if (m == "x86_64" || (m.size() == 4 && m[0] == 'i' && m.compare(2, 2, "86") == 0)) {
            f.architecture = ARCH_INTEL;
            f.processor_level = x86_family();
        } else if (m.compare(0, 4, "mips") == 0) {
            f.architecture = ARCH_MIPS;
        } else if (m.compare(0, 3, "ppc") == 0) {
            f.architecture = ARCH_PPC;
        }
    }
    f.os_version = os_release_value("PRETTY_NAME");
    // When neither key is present the version stays empty, and local_properties writes
    // "Unavailable".
    if (!f.os_version) f.os_version = os_release_value("NAME");
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 0 processors.
    f.processors = n > 0 ? static_cast<int>(n) : 0;
    long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    // Both figures are widened before the multiplication, so the product does not overflow a
    // narrower long.
    if (pages > 0 && page_size > 0)
        f.memory_bytes = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
    return f;
}

std::string memory_text(unsigned long long bytes) {
    // Whole mebibytes plus one: 8589934592 bytes is 8192, reported as 8193, and an unknown size of
    // 0 is reported as 1.
    unsigned long long mb = bytes / 1048576ULL + 1;
    char text[32];
    std::snprintf(text, sizeof text, mb == 2000 ? "%llu+" : "%llu", mb);
    return text;
}

std::string processor_text(ProcessorArchitecture architecture, int level) {
    char text[32];
    switch (architecture) {
    // Level 4 has its own text, lower levels give plain "Intel", and 5 and above give "Pentium",
    // so the fallback family 6 does too.
    case ARCH_INTEL: return level == 4 ? "Intel 80486" : (level < 5 ? "Intel" : "Pentium");
    case ARCH_MIPS: return level == 3 ? "MIPS R3000" : (level == 4 ? "MIPS R4000" : "MIPS");
    case ARCH_PPC: std::snprintf(text, sizeof text, "%s %d", "PPC", level); return text;
    default: return "Unavailable";
    }
}

ComputerConfiguration local_properties(const LocalFacts &f) {
    ComputerConfiguration c;
    char text[64];
    // These eight pairs go in before any site pair, and a condition uses the first pair with its
    // name.
    c.pairs.push_back({"_QMS55", f.system_name});
    c.pairs.push_back({"_QMS56", f.os_version.value_or("Unavailable")});
    c.pairs.push_back({"_QMS57", f.os_detail.value_or("Unavailable")});
    c.pairs.push_back({"_QMS60", memory_text(f.memory_bytes)});
    std::snprintf(text, sizeof text, "%d", f.processors);
    c.pairs.push_back({"_QMS61", text});
    c.pairs.push_back({"_QMS63", processor_text(f.architecture, f.processor_level)});
    // linux_local_facts does not set the screen facts, so on that path the defaults of LocalFacts
    // appear here.
    std::snprintf(text, sizeof text, "%dx%d", f.screen_width, f.screen_height);
    c.pairs.push_back({"_QMS53", text});
    std::snprintf(text, sizeof text, "%ld", f.bits_per_pixel * f.colour_planes);
    c.pairs.push_back({"_QMS54", text});
    return c;
}

bool add_site_properties(ComputerConfiguration &configuration) {
    const char *root = std::getenv("VELM_ZRHOME");
    // The site file is optional: an unset or empty variable counts as success, as does a missing
    // file below. A file that exists but cannot be opened is a failure.
    if (root == nullptr || *root == '\0') return true;
    std::string path = std::string(root) + "/qmsconfig.csv";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return true;
    CsvHandle *h = csvfopen(path.c_str(), CSV_READ, 0, nullptr);
    if (h == nullptr) return false;
    bool ok = true;
    std::string name, value;
    int record = -1;
    bool have_name = false, have_value = false;
    // A row is known to be complete only when a field of another record arrives, so this runs one
    // row late and once more after the loop for the last row.
    auto finish_row = [&]() {
        if (record < 0 || (!have_value && name.empty())) return;  // nothing read yet, or an empty line
        // Both columns must be present and filled; one bad row fails the whole file. Columns after
        // the second are ignored.
        if (!have_name || !have_value || name.empty() || value.empty()) {
            ok = false;
            return;
        }
        // Set once, at the first site row. After the eight local pairs that index is 8.
        if (configuration.first_site_pair < 0)
            configuration.first_site_pair = static_cast<int>(configuration.pairs.size());
        configuration.pairs.push_back({name, value});
    };
    CsvField f;
    while (ok && csv_read_field(h, &f) == 0) {
        if (f.record != record) {
            finish_row();
            record = f.record;
            have_name = have_value = false;
        }
        if (f.column == 0) {
            name.assign(f.text, f.length);
            have_name = true;
        } else if (f.column == 1) {
            value.assign(f.text, f.length);
            have_value = true;
        }
    }
    if (ok) {
        finish_row();
        // The loop also ends on a read error, so only a real end of file counts as success.
        ok = ok && csv_state(h) == CSV_END_OF_FILE;
    }
    csvfclose(h);
    return ok;
}

std::optional<ComputerConfiguration> make_local_configuration() {
    ComputerConfiguration c = local_properties(linux_local_facts());
    // Pairs added before a failure are dropped with the rest, and do_computer_configs treats the
    // empty result as fatal.
    if (!add_site_properties(c)) return std::nullopt;
    return c;
}
