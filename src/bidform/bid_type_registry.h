#pragma once
// The application types the main window can host. For each `id_zajav` (the
// form's `bid_type`, the lot rows' `my_bid_type`): the commodity form class
// and how to make one, the delivery-bases dialog the form gets at creation,
// the one the bases button, the bid files' side files and the reload use,
// and the reload class. The commodity forms are registered here at start-up;
// the main window creates, hosts and finds forms through this table alone,
// so a new form needs one entry and nothing in the main window.

#include <QList>
#include <QString>
#include <functional>
#include <map>

class QWidget;

namespace arb::bidform {

class TMain_Parent_Form;
class TdelivForm;

// A process-wide delivery-bases dialog, by the column letters of the type
// table: none, d (`delivForm`) or e (`delivExportForm`).
enum class BasesDialog { None, Ordinary, Export };

// The dialog `which` names; nullptr for None or while it does not exist.
TdelivForm* basesDialog(BasesDialog which);

struct TBidTypeEntry {
    int id_zajav = 0;
    // The form class ("Tround_timber_Form"); types that share a class share
    // one live form.
    QString formClass;
    // The main window's member that names the live form of this class
    // ("round_timber_Form"); may be empty.
    QString member;
    // Makes the form, owned by and parented to `parent`.
    std::function<TMain_Parent_Form*(QWidget* parent)> create;
    // Stored in the form's `delivFormMain` at creation.
    BasesDialog dialogAtCreation = BasesDialog::Ordinary;
    // Used by the bases button, the bid files' side files and the reload.
    BasesDialog basesButtonDialog = BasesDialog::Ordinary;
    // The reload class that copies a submitted lot of this type back into
    // the bid table ("TFillRoundTimber"); the reload resolves the name.
    QString reloadClass;
};

class BidTypeRegistry {
public:
    // The types the main window's form array holds.
    static constexpr int FirstType = 1;
    static constexpr int LastType = 32;

    // Adds the entry, replacing one of the same `id_zajav`. Throws
    // std::invalid_argument for a type outside 1..32 or without a factory.
    void add(TBidTypeEntry entry);
    // Gives the type's entry another form factory (a commodity form that
    // replaces the base form); throws std::invalid_argument for a type
    // without an entry or an empty factory.
    void setFactory(int id_zajav, std::function<TMain_Parent_Form*(QWidget* parent)> create);
    void remove(int id_zajav);
    void clear() { entries_.clear(); }

    // The entry of the type, or nullptr when none is registered.
    const TBidTypeEntry* find(int id_zajav) const;
    QList<int> types() const;
    bool isEmpty() const { return entries_.empty(); }

private:
    std::map<int, TBidTypeEntry> entries_;
};

// The program's table of application types 1-26 (form class, member,
// dialogs, reload class). Every type makes the base form until its
// commodity form gives its own factory (setFactory).
BidTypeRegistry& bidTypes();
// Fills `registry` with that table (the base form's factory for every type).
void fillApplicationTypes(BidTypeRegistry& registry);

} // namespace arb::bidform
