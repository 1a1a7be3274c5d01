#pragma once

// What the other parts may ask of the browser while it brings back the last
// folder and song at start-up: nothing is stored and no song is marked played.
class SessionRestore {
public:
    virtual bool restoringSession() const = 0;

protected:
    ~SessionRestore() = default;
};
