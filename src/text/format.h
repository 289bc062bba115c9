// Message formatting shared by every stage: the "%q" quoting of texts and
// single characters, and the printed form of Floats ("%g").
#pragma once

#include <string>
#include <string_view>

namespace vorn::text {

// "%q" of a text: between double quotes, with \" \\ \a \b \f \n \r \t \v,
// \xNN for other control characters and invalid bytes, \uNNNN or \UNNNNNNNN
// for other code points that are not printable.
std::string quote(std::string_view s);

// "%q" of one character: between single quotes, with \' instead of \".
std::string quoteRune(char32_t r);

// The printed form of a Float: the shortest decimal that reads back as the
// same value, plain for decimal exponents -4..5, else d.ddde+XX; "NaN",
// "+Inf" and "-Inf".
std::string formatFloat(double v);

}  // namespace vorn::text
