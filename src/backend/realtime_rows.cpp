#include "realtime_rows.h"
