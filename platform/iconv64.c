/* The conversion library of the tool kit: three entry points that the
 * character-set conversion module looks up at run time, layered over the C
 * library's own converters.  The tool kit loads it by its file name from the
 * directory of the program (run path $ORIGIN), so a machine needs no
 * separately installed conversion library.
 *
 *   libiconv_open(to, from)      a converter from the code page `from` to `to`,
 *                                or (void*)-1 with errno set
 *   libiconv(cd, in, inleft, out, outleft)
 *                                converts as much as fits; the number of
 *                                irreversible conversions, or (size_t)-1 with
 *                                errno (EILSEQ, EINVAL, E2BIG, EBADF)
 *   libiconv_close(cd)           0, or -1 with errno
 *
 * The converter handle is the C library's own; the calls pass it through. */
#include <iconv.h>
#include <stddef.h>
#include <strings.h>

#define OMBREL_EXPORT __attribute__((visibility("default")))

/* The tool kit names the 16-bit forms of its wide-character conversions
 * with names of its own; these are the C library's names for them.
 * "UCS-2-INTERNAL" is the machine's own byte order. */
struct NameMapping {
  const char* ours;
  const char* system;
};

static const struct NameMapping kNames[] = {
    {"UCS-2-BE", "UCS-2BE"},
    {"UCS-2-LE", "UCS-2LE"},
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    {"UCS-2-INTERNAL", "UCS-2BE"},
#else
    {"UCS-2-INTERNAL", "UCS-2LE"},
#endif
};

static const char* SystemName(const char* name) {
  if (name == NULL) return name;
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    if (strcasecmp(name, kNames[i].ours) == 0) return kNames[i].system;
  }
  return name;
}

OMBREL_EXPORT void* libiconv_open(const char* to, const char* from) {
  return (void*)iconv_open(SystemName(to), SystemName(from));
}

OMBREL_EXPORT size_t libiconv(void* cd, char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return iconv((iconv_t)cd, in, inLeft, out, outLeft);
}

OMBREL_EXPORT int libiconv_close(void* cd) {
  return iconv_close((iconv_t)cd);
}
