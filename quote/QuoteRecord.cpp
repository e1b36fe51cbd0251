// SPDX-License-Identifier: MIT
#include "quote/QuoteRecord.h"

QuoteRecord QuoteValues;
