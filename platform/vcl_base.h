// Root classes and exceptions of the program's class library, with no
// windowing in them, so the core can derive from them without Qt.
#pragma once

#include <exception>
#include <string>
#include <utility>

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
};

// Objects that can copy their state to and from one another.
class TPersistent : public TObject {
public:
  virtual void AssignTo(TPersistent* Dest) { (void)Dest; }
  virtual void DefineProperties() {}
  virtual void Assign(TPersistent* Source) {
    if (Source != nullptr) Source->AssignTo(this);
  }
};

// Base of every exception the program raises; the default error report
// shows Message.
class Exception : public std::exception {
public:
  explicit Exception(std::string Msg) : Message(std::move(Msg)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  std::string Message;
};

class EStringListError : public Exception {
public:
  using Exception::Exception;
};

// Floating-point overflow, raised where a power of ten leaves the range of
// extended precision.
class EOverflow : public Exception {
public:
  using Exception::Exception;
};

// A floating-point result that cannot be converted to an integer.
class EInvalidOp : public Exception {
public:
  using Exception::Exception;
};
