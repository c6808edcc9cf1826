// Defaults and the written form of GraphOptions: "# NAME value" lines in
// the order the host reads them (not the order of the fields).
#include "reports/common/graph_options.h"

#include <string_view>

namespace {

std::string one_line(const std::string &value, std::size_t width = std::string::npos) {
    std::string_view v = value;
    // Without a line break the search gives npos and the whole value stays.
    v = v.substr(0, v.find_first_of("\r\n"));
    return std::string(v.substr(0, width));
}

void write_number(std::FILE *f, const char *name, int32_t value) { std::fprintf(f, "# %s %d\n", name, value); }
void write_word(std::FILE *f, const char *name, const std::string &value) {
    std::fprintf(f, "# %s %s\n", name, one_line(value).c_str());
}

}  // namespace

// Assigning a fresh object also puts back fields changed earlier, so the same options can serve
// another graph.
void graph_options_init(GraphOptions &options) { options = GraphOptions{}; }

void graph_options_write(std::FILE *f, const GraphOptions &o) {
    write_number(f, "GRAPHSTYLE", o.graph_style);
    write_number(f, "GRAPHTYPE", o.graph_type);
    write_word(f, "LOGSCALE", o.log_scale);
    write_word(f, "INVERTAXES", o.invert_axes);
    write_word(f, "DATALABELS", o.data_labels);
    write_word(f, "LEGEND", o.legend);
    write_word(f, "GRIDLINES", o.grid_lines);
    write_word(f, "RESPONSEFILTER", o.response_filter);
    write_number(f, "RESPONSELOWER", o.response_lower);
    write_number(f, "RESPONSEUPPER", o.response_upper);
    write_word(f, "CMDIDFILTER", o.cmd_id_filter);
    // write_word passes the text through one_line again, which leaves an already cut value as it
    // is: "NUMERICAL" is written as "NUMERIC".
    write_word(f, "CIDFILTERTYPE", one_line(o.cid_filter_type, kCidFilterTypeWidth));
    // write_word adds no quotes, so this line is printed directly. The limit of 63 counts the
    // value alone; the quotes come on top.
    std::fprintf(f, "# %s \"%s\"\n", "CIDFILTERSTRING", one_line(o.cid_filter_string, kCidFilterStringWidth).c_str());
    write_word(f, "FILTEROPERATION", o.filter_operation);
}
