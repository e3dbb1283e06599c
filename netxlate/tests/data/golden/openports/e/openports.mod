sub "sub.elb" "sub.itf"
top "top.elb" "top.itf"
