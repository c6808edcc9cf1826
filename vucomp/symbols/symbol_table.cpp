// The global and local symbol lists. Each list is a deque in definition
// order (the newest node last), so an index maps straight to a node and a
// node keeps its address while newer nodes are added. Globals are also
// indexed by name (their indices in definition order), since the lexer
// looks up every name it reads among hundreds of vocabulary entries.
#include "vucomp/symbols/symbol_table.h"

#include <deque>
#include <unordered_map>
#include <vector>

#include "vucomp/driver/diagnostics.h"

namespace {

std::deque<SymbolNode> globals;  // index i at globals[i - 1]
std::deque<SymbolNode> locals;   // index -i at locals[i - 1]
int boundary = 0;                // global count when the boundary was marked
int written_cursor = 0;          // current node of next_written_global, 0: none
// Indices of the named globals by name, oldest first.
std::unordered_map<std::string, std::vector<int>> globals_by_name;

SymbolNode make_node(const char *name, int type, int flags, int32_t value) {
    SymbolNode node;
    node.name = name ? name : "";
    node.type = static_cast<uint16_t>(type == TYPE_NONE ? 0 : type);
    node.flags = static_cast<uint16_t>(flags);
    node.value = value;
    return node;
}

// Newest-first search of the locals; the position (from 1) or 0.
int find_newest_local(const char *name) {
    for (size_t i = locals.size(); i > 0; --i) {
        if (locals[i - 1].name == name) return static_cast<int>(i);
    }
    return 0;
}

int find_newest_global(const char *name) {
    auto found = globals_by_name.find(name);
    return found == globals_by_name.end() ? 0 : found->second.back();
}

// Takes the newest index of the name out of the name index.
void unindex_newest(const std::string &name) {
    auto found = globals_by_name.find(name);
    if (found == globals_by_name.end()) return;
    found->second.pop_back();
    if (found->second.empty()) globals_by_name.erase(found);
}

}  // namespace

int define_symbol(const char *name, int type, int flags, int32_t value) {
    globals.push_back(make_node(name, type, flags, value));
    int index = static_cast<int>(globals.size());
    if (!globals.back().name.empty()) globals_by_name[globals.back().name].push_back(index);
    return index;
}

int define_local(const char *name, int type, int flags, int32_t value) {
    locals.push_back(make_node(name, type, flags, value));
    return -static_cast<int>(locals.size());
}

int lookup_symbol(const char *name) {
    // A removed symbol has the empty name; an empty name never matches.
    if (name == nullptr || name[0] == '\0') return 0;
    if (int local = find_newest_local(name)) return -local;
    int global = find_newest_global(name);
    if (global != 0) {
        SymbolNode &node = globals[global - 1];
        if ((node.flags & SYM_UNDEFINED) && !(node.flags & SYM_EXTERNAL_C)) {
            node.flags = static_cast<uint16_t>((node.flags & ~SYM_UNDEFINED) | SYM_DECLARED);
        }
    }
    return global;
}

void remove_symbol(const char *name) {
    if (name == nullptr || name[0] == '\0') return;
    if (int global = find_newest_global(name)) {
        unindex_newest(globals[global - 1].name);
        globals[global - 1].name.clear();
    }
}

int make_local(const SymbolNode *node, int type, int flags, int32_t value) {
    if (globals.empty() || node != &globals.back()) {
        program_error(3, 239, node ? node->name.c_str() : "", globals.empty() ? "" : globals.back().name.c_str());
    }
    std::string name = std::move(globals.back().name);
    // The newest global is the newest of its name.
    if (!name.empty()) unindex_newest(name);
    globals.pop_back();
    if (written_cursor > static_cast<int>(globals.size())) written_cursor = 0;
    return define_local(name.c_str(), type, flags, value);
}

void free_locals() { locals.clear(); }

SymbolNode *get_symbol(int index) {
    if (index > 0 && index <= static_cast<int>(globals.size())) return &globals[index - 1];
    if (index < 0 && -index <= static_cast<int>(locals.size())) return &locals[-index - 1];
    program_error(3, 240, index);
}

void mark_builtin_boundary() { boundary = static_cast<int>(globals.size()); }

int builtin_boundary() { return boundary; }

int global_count() { return static_cast<int>(globals.size()); }

int lowest_local_index() { return -static_cast<int>(locals.size()); }

SymbolNode *next_written_global(int start) {
    if (start) {
        written_cursor = static_cast<int>(globals.size());
    } else {
        if (written_cursor == 0) program_error(3, 241);
        --written_cursor;
    }
    if (written_cursor <= boundary) {
        written_cursor = 0;
        return nullptr;
    }
    return &globals[written_cursor - 1];
}

void reset_symbol_tables() {
    globals.clear();
    globals_by_name.clear();
    locals.clear();
    boundary = 0;
    written_cursor = 0;
}
