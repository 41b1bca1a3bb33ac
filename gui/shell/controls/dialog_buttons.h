// The OK and Cancel row of a dialog (object names 1 and 2, as the tests
// find them), ending it with accept and reject.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>

QDialogButtonBox* MakeOkCancel(QDialog* dialog);
