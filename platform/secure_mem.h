// The bounds-checked memory and scan functions (memset_s, memcpy_s, sscanf_s),
// from Debian's safeclib. Every use in the library goes through this header.
// Each returns non-zero on failure (sscanf_s: the number of converted fields).
#ifndef REDEYE_PLATFORM_SECURE_MEM_H
#define REDEYE_PLATFORM_SECURE_MEM_H

#include <safe_mem_lib.h>
#include <safe_str_lib.h>

#endif
