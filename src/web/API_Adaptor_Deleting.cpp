#include "API_Adaptor_Deleting.h"

void API_Adaptor_Deleting::threadComplete()
{
    // Called from the restart timer, which touches nothing of the client after it returns.
    delete this;
}
