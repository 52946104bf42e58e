// What is about to be written, and the go-ahead for it.
#pragma once

void ShowImageSummary();
bool ConfirmOperation();
