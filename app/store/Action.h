#pragma once

namespace tactivo {

// What a reducer receives. The reducers act only on TactivoActions values;
// any other kind of action leaves every slice as it was.
class Action {
public:
    virtual ~Action() = default;

protected:
    Action() = default;
    Action(const Action&) = default;
    Action(Action&&) = default;
    Action& operator=(const Action&) = default;
    Action& operator=(Action&&) = default;
};

} // namespace tactivo
