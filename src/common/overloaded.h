#pragma once
// One visitor made of several lambdas, for std::visit:
//     std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value);

namespace common {

template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Some compilers deduce the handlers of an aggregate with bases only from a guide.
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace common
