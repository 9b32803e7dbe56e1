#include "realtime_client.h"
