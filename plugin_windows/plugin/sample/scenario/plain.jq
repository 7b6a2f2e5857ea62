# The console's files hold containers as {"type": "params", "value": ...}; the checks read them
# plain: jq -L <this folder> 'include "plain"; plain | ...'
def plain: walk(if type == "object" and .type == "params" then .value else . end);
