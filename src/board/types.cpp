#include "board/types.h"
