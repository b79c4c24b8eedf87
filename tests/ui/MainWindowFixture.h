// Test support: a shown, active main window with a few entries, as the
// shell would make it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "playlist/Commands.h"
#include "tests/ui/WindowWaits.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/widgets/ListBox.h"

struct MainWindowFixture {
    std::unique_ptr<tovrane::TForm1> form;

    // Entries, the selection, and the edit field's text to start from.
    bool Open(const std::vector<std::string>& entries = {}, int itemIndex = -1, const QString& edit = {})
    {
        form = std::make_unique<tovrane::TForm1>();
        tovrane::Form1 = form.get();
        tovrane::Aboutfrx = new tovrane::TAboutfrx(form.get());
        for (const std::string& entry : entries)
            tovrane::AddText(form->Document(), entry);
        form->Document().SetItemIndex(itemIndex);
        form->Edit1->setText(edit);
        return tovrane::test::ShowActive(*form);
    }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> entries;
        for (int i = 0; i < form->Document().Count(); ++i)
            entries.push_back(form->Document().Strings(i));
        return entries;
    }

    int ItemIndex() const { return form->Document().ItemIndex(); }

    // The row the view shows selected, -1 for none.
    int ViewRow() const
    {
        const QModelIndexList rows = form->ListBox1->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    QPoint RowCentre(int row) const
    {
        return form->ListBox1->visualRect(form->ListBox1->model()->index(row, 0)).center();
    }

    ~MainWindowFixture()
    {
        delete tovrane::Aboutfrx;
        tovrane::Aboutfrx = nullptr;
        tovrane::Form1 = nullptr;
    }
};

using Entries = std::vector<std::string>;
Q_DECLARE_METATYPE(Entries)
