// The batch run's summary line counts what the run's transfers moved: files
// and bytes. A run can move more than 4 GiB, beyond what the catalogue
// formatter's numbers hold, so the byte count goes in as digits.
// Portable: no platform headers.
#ifndef VARNEL_RUN_SUMMARY_H
#define VARNEL_RUN_SUMMARY_H

#include "../core/decimal.h"

#endif
