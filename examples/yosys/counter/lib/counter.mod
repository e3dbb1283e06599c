counter "counter.elb" "counter.itf"
