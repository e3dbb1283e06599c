pkg "pkg.elb" ""
top "top.elb" "top.itf"
leaf "leaf.elb" "leaf.itf" "leaf.bin"
