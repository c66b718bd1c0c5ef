// LET and SWAP of a translated program: a variable, an array element or a record's element. Like
// every statement they do nothing while an error is pending, so a statement that ends at its error
// leaves its targets as they were. SWAP of numbers is memory_swap (core/string_functions.h), which
// keeps the same rule. The runtime's own stores (what INPUT, READ and GET hand their targets) are
// string_assign: they store also after an error of their statement.
// Not here: rounding a value to the target's type and its range test (the translator's own code).
#pragma once

#include <type_traits>

#include "core/errors.h"
#include "core/strings.h"

// target = value unless an error is pending; the value is already of the target's type.
template <class T>
inline void number_store(T& target, std::type_identity_t<T> value) {
    if (!error_pending()) target = value;
}

// target = value unless an error is pending. A temporary value is consumed either way, except one
// passed as its own target: that is the target, and it stays for the statement's release. Returns
// the target. The hottest string call of a program: the test is inline, the store is string_assign.
inline string_descriptor* string_store(string_descriptor* target, string_descriptor* value) {
    if (!error_pending()) [[likely]]
        return string_assign(target, value);
    if (value != target && value->temporary) string_free(value);
    return target;
}

// Exchanges two strings unless an error is pending.
inline void string_swap_store(string_descriptor* a, string_descriptor* b) {
    if (!error_pending()) string_swap(a, b);
}
