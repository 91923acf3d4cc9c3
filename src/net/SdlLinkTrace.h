// The two trace lines of the link between runtime nodes: the link-state trace (only when the
// signal trace and its link-state switch are on) and the error trace. Shared by the link control
// and the link handler; any thread.
#pragma once

void linkStateTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void linkErrorTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
