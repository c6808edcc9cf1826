// The parser entry the driver calls for each source: 1 after every
// complete top-level statement, 0 at the end of the source.
#pragma once

int parse_script();
