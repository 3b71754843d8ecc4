#pragma once
// Lets GoogleTest show the core's values in failure messages in their log form, not as bytes.

#include <ostream>

#include "tamrik/core/kinds.hpp"
#include "tamrik/core/model.hpp"
#include "tamrik/core/result.hpp"

namespace tamrik {

inline void PrintTo(const Action& v, std::ostream* os) { *os << log_form(v); }
inline void PrintTo(const Card& v, std::ostream* os) { *os << log_form(v); }
inline void PrintTo(const PictureKind& v, std::ostream* os) { *os << log_form(v); }
inline void PrintTo(const OpError& v, std::ostream* os) {
    *os << "OpError(" << int{v.code()} << ": " << v.display_text() << ")";
}

}  // namespace tamrik
