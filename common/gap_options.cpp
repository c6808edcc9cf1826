// The GAP option table.
#include "common/gap_options.h"

#include <cstring>

// Order matters here, not the ids: 351 to 353 stand before 337 so that the first 20 rows end at
// GAPSO_TESTLOG_DETAIL, as kGapCurrentOptionCount expects. The row with id 0 ends every scan.
const GapOption gap_option_table[] = {
    {308, "GAPSO_DEFAULT_INFO"},
    {309, "GAPSO_SKIP_TEST_CASES"},
    {311, "GAPSO_TC_FAILURE"},
    {312, "GAPSO_SC_FAILURE"},
    {314, "GAPSO_PLAYBACK_SPEED"},
    {315, "GAPSO_CAPTION_TERMINATING_CHAR"},
    {316, "GAPSO_PARTIAL_WINDOW_CAPTION"},
    {317, "GAPSO_KEY_SELECTION"},
    {318, "GAPSO_PLAYBACK_RESPONSE"},
    {319, "GAPSO_DETECT_UAWS"},
    {320, "GAPSO_CAPTURE_BITMAPS"},
    {321, "GAPSO_FAILURE_TOREMOVE_UAW"},
    {324, "GAPSO_BUILTIN_RETRY"},
    {325, "GAPSO_BUILTIN_TIMEOUT"},
    {326, "GAPSO_TYPEKEYS_DELAY"},
    {335, "GAPSO_ACK_RESULTS_PLAYBACK"},
    {336, "GAPSO_PLAYBACK"},
    {351, "GAPSO_ENABLE_PACING"},
    {352, "GAPSO_IGNORE_TYPING_DELAYS"},
    {353, "GAPSO_TESTLOG_DETAIL"},
    {337, "GAPSO_DORNBIN"},
    {338, "GAPSO_DORNTMP"},
    {339, "GAPSO_DORNBASIC_SRC"},
    {340, "GAPSO_DORNBASIC_OBJ"},
    {341, "GAPSO_DORNSCRIPT_SRC"},
    {342, "GAPSO_DORNSCRIPT_OBJ"},
    {343, "GAPSO_DORNJOURNAL"},
    {348, "GAPSO_DORNVP"},
    {349, "GAPSO_DORNPROJECT"},
    {350, "GAPSO_DORNREPOSITORY"},
    {345, "GAPFILE_guiobj"},
    {346, "GAPFILE_xenum"},
    {347, "GAPFILE_xarray"},
    {0, nullptr},
};
// The + 1 is the end row; adding an option means raising kGapOptionCount too.
static_assert(sizeof gap_option_table / sizeof gap_option_table[0] == kGapOptionCount + 1);

// Returns the row index, not the id: "GAPSO_TC_FAILURE" gives 2, not 311. The loop stops at id 0
// before strcmp could see the end row's null name; the caller's name must not be null.
int gap_option_position(const char *name) {
    for (std::size_t i = 0; gap_option_table[i].id != 0; ++i)
        if (std::strcmp(gap_option_table[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}
