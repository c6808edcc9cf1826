// GraphOptions: the block of "# NAME value" lines that heads every graph
// data file and tells the host how to chart it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct GraphOptions {
    int32_t graph_style = 2;
    int32_t graph_type = 2;
    int32_t response_lower = INT32_MIN;
    int32_t response_upper = INT32_MAX;
    std::string log_scale = "OFF";
    std::string invert_axes = "OFF";
    std::string data_labels = "OFF";
    std::string legend = "OFF";
    std::string grid_lines = "ON";
    std::string response_filter = "OFF";
    std::string cmd_id_filter = "OFF";
    std::string cid_filter_type = "STRING";  // written cut to 7 characters
    std::string cid_filter_string = "*";     // written cut to 63 characters
    std::string filter_operation = "AND";
};

constexpr std::size_t kCidFilterTypeWidth = 7;
constexpr std::size_t kCidFilterStringWidth = 63;

void graph_options_init(GraphOptions &options);

// One line per field: GRAPHSTYLE, GRAPHTYPE, the six flags, RESPONSELOWER,
// RESPONSEUPPER, CMDIDFILTER, CIDFILTERTYPE, CIDFILTERSTRING (in double
// quotes), FILTEROPERATION. A value is cut at a line break so that every
// field stays one line.
void graph_options_write(std::FILE *file, const GraphOptions &options);
