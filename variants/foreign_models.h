// The foreign-model calls of the simulator variants: every hook of the top
// object calls the registered models in registration order.
#pragma once

// Makes the top object's foreign-model hooks call the registered models.
// The variants' start-up calls it; without it every hook succeeds at once.
void install_foreign_model_calls();

// One hook over every registered model (Foreign_call). Each model is called
// even after another failed; 1 when every call succeeded, else 0.
int call_foreign_models(int which);

// Every external save/restore callback with its own copy of the file name
// (save 1, restore 0); 1 when every call succeeded.
int call_external_save_restore_models(const char* file_name, int save);
