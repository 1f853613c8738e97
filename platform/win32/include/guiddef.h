// GUID/IID and __uuidof. Interfaces declare their identifier with __CRT_UUID_DECL; __uuidof
// works on a type or an expression, as with the Windows compilers.
#pragma once
#include <cstring>
#include <type_traits>
#include "wintypes_base.h"

typedef struct _GUID {
  unsigned int Data1;
  unsigned short Data2;
  unsigned short Data3;
  unsigned char Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

namespace win32_detail {
template <class T>
struct uuid_of;  // specialised by __CRT_UUID_DECL

template <class T>
using strip_t = std::remove_cv_t<std::remove_pointer_t<std::remove_cv_t<std::remove_reference_t<T>>>>;
}  // namespace win32_detail

#define __CRT_UUID_DECL(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)            \
  namespace win32_detail {                                                         \
  template <>                                                                      \
  struct uuid_of<type> {                                                           \
    static constexpr GUID value = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};   \
  };                                                                               \
  }

#define __uuidof(x) (::win32_detail::uuid_of<::win32_detail::strip_t<__typeof__(x)>>::value)
