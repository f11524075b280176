// The reals of the drop file, read without the C library's strtod.
#pragma once

#include <string_view>

/// The double nearest to the decimal number in word (ties to even, as
/// strtod rounds): an optional sign, digits with at most one point, an
/// optional exponent ("e" or "E", a sign, digits), of which the caller has
/// checked the form. Too large a value gives infinity, too small a one 0 or
/// the nearest subnormal, "-0" gives -0.
double DecimalToDouble(std::string_view word);
