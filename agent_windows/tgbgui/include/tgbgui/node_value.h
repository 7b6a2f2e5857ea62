// The script value passed between the GUI library's expressions and the operators.
#pragma once
