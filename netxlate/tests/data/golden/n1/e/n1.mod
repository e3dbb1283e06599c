top "top.elb" "top.itf"
