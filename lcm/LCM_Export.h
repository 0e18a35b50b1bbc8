// Marks the operations that the shared LCM library offers to C programs.
// The library is built with hidden visibility, so only what carries this
// mark (and is named in the library's export list) is visible outside it.
#pragma once

#ifndef OMBREL_LCM_API
#define OMBREL_LCM_API __attribute__((visibility("default")))
#endif
