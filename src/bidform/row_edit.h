#pragma once
// One change of the current row of a table that either lands whole or
// leaves the row as it was. The edit state is entered unless the row is
// already being edited or inserted; when the change does not reach commit()
// an edit entered here is cancelled, and the fields written into an edit
// that was already open get their old values back.

#include "platform/table/table.h"

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace arb::bidform {

class RowEdit {
public:
    explicit RowEdit(table::Table& t) : t_(t) {
        const table::TableState s = t_.state();
        entered_ = s != table::TableState::Edit && s != table::TableState::Insert;
        if (entered_)
            t_.edit();
    }
    ~RowEdit() {
        if (done_)
            return;
        try {
            if (entered_) {
                if (t_.state() == table::TableState::Edit ||
                    t_.state() == table::TableState::Insert)
                    t_.cancel();
            } else {
                for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
                    t_.setValue(it->first, it->second);
            }
        } catch (...) {
            // The row stays as the failed change left it; the first error
            // is the one reported.
        }
    }
    RowEdit(const RowEdit&) = delete;
    RowEdit& operator=(const RowEdit&) = delete;

    bool entered() const { return entered_; }
    void set(const QString& field, const QVariant& value) {
        if (!entered_)
            saved_.emplace_back(field, t_.value(field));
        t_.setValue(field, value);
    }
    // Posts the row (entering the edit state again when a handler left it)
    // when `post`, and keeps the change.
    void commit(bool post) {
        if (post) {
            if (t_.state() != table::TableState::Edit && t_.state() != table::TableState::Insert)
                t_.edit();
            t_.post();
        }
        done_ = true;
    }

private:
    table::Table& t_;
    bool entered_ = false;
    bool done_ = false;
    std::vector<std::pair<QString, QVariant>> saved_;
};

} // namespace arb::bidform
