// The few C++ library pieces firmware code uses, for a target that has no
// C++ library headers: moving, forwarding and placement new.
#pragma once

#include <Base.h>

namespace Zel {

template <typename T>
struct RemoveReference {
  using Type = T;
};
template <typename T>
struct RemoveReference<T &> {
  using Type = T;
};
template <typename T>
struct RemoveReference<T &&> {
  using Type = T;
};

template <typename T>
constexpr typename RemoveReference<T>::Type &&Move(T &&Value) noexcept {
  return static_cast<typename RemoveReference<T>::Type &&>(Value);
}

template <typename T>
constexpr T &&Forward(typename RemoveReference<T>::Type &Value) noexcept {
  return static_cast<T &&>(Value);
}

}  // namespace Zel

#if __has_include(<new>)
#include <new>
#else
inline void *operator new(size_t, void *Place) noexcept {
  return Place;
}
#endif
