#pragma once

// Early return for std::expected results, so a chain of fallible steps reads as straight-line code.
//
//   ZX_TRY(write_header(out));                       // returns the error if the step failed
//   ZX_ASSIGN_OR_RETURN(auto lock, take_lock(dir));  // binds the value or returns the error
//
// The error is passed on unchanged (std::unexpected of the same error type); a function whose error type
// differs converts explicitly instead of using these.

#include <expected>
#include <utility>

#define ZX_CONCAT_INNER_(a, b) a##b
#define ZX_CONCAT_(a, b) ZX_CONCAT_INNER_(a, b)

#define ZX_TRY(expr)                                             \
  do {                                                           \
    auto&& zx_try_result_ = (expr);                              \
    if (!zx_try_result_) {                                       \
      return std::unexpected(std::move(zx_try_result_).error()); \
    }                                                            \
  } while (false)

#define ZX_ASSIGN_OR_RETURN_IMPL_(tmp, decl, expr)  \
  auto&& tmp = (expr);                              \
  if (!tmp) {                                       \
    return std::unexpected(std::move(tmp).error()); \
  }                                                 \
  decl = std::move(*tmp)

#define ZX_ASSIGN_OR_RETURN(decl, expr) \
  ZX_ASSIGN_OR_RETURN_IMPL_(ZX_CONCAT_(zx_assign_result_, __LINE__), decl, expr)
