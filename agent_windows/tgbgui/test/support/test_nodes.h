// Script nodes for tests: answering a value, recording stores, counting runs, throwing.
#pragma once
