#include "phoenix_frame.h"
